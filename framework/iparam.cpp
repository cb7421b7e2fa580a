/*
 * Keeps a parameter's plain value within its range and on its steps, and converts it to and from
 * the 0 to 1 scale. The Init methods set range and step before the default, since the default is
 * fitted to them. Set and both conversions go through `constrain`, so they agree on which values
 * exist.
 */
#include "framework/iparam.h"

#include <algorithm>
#include <cmath>

namespace iplug {

namespace {
double clamp01(double v) {
    // NaN needs its own test, because std::clamp would return it unchanged.
    if (std::isnan(v)) return 0.0;
    return std::clamp(v, 0.0, 1.0);
}
}  // namespace

void IParam::InitDouble(const std::string& paramName, double defaultPlain, double lo, double hi, double stepSize,
                        const std::string& unitText) {
    type = Type::Double;
    name = paramName;
    unit = unitText;
    // Bounds given in the wrong order are swapped, as std::clamp requires min <= max.
    min = std::min(lo, hi);
    max = std::max(lo, hi);
    // A step of 0 means continuous: `constrain` then does no rounding.
    step = stepSize > 0.0 ? stepSize : 0.0;
    texts.clear();
    defaultValue = std::isnan(defaultPlain) ? min : std::clamp(defaultPlain, min, max);
    SetToDefault();
}

void IParam::InitBool(const std::string& paramName, bool defaultOn, const std::string& offText,
                      const std::string& onText) {
    type = Type::Bool;
    name = paramName;
    unit.clear();
    min = 0.0;
    max = 1.0;
    step = 1.0;
    texts = {offText, onText};
    defaultValue = defaultOn ? 1.0 : 0.0;
    SetToDefault();
}

void IParam::InitEnum(const std::string& paramName, int defaultEntry, std::vector<std::string> entryTexts) {
    type = Type::Enum;
    name = paramName;
    unit.clear();
    texts = std::move(entryTexts);
    min = 0.0;
    // The entries are numbered from 0, so three texts give a range of 0 to 2. The empty case is
    // separate because size() - 1 would wrap round.
    max = texts.empty() ? 0.0 : double(texts.size() - 1);
    step = 1.0;
    defaultValue = constrain(double(defaultEntry));
    SetToDefault();
}

double IParam::GetDefault(bool normalized) const {
    if (!normalized) return defaultValue;
    return max > min ? clamp01((defaultValue - min) / (max - min)) : 0.0;
}

std::string IParam::GetDisplayText(int entry) const {
    if (entry < 0 || entry >= int(texts.size())) return {};
    return texts[size_t(entry)];
}

double IParam::constrain(double plain) const {
    if (std::isnan(plain)) plain = min;
    // Steps count from min, and the clamp comes after the rounding because that can overshoot:
    // with a range of 0 to 10 and step 4, 9 becomes 8, but 10 rounds to 12 and is brought back to
    // 10.
    if (step > 0.0) plain = min + std::round((plain - min) / step) * step;
    return std::clamp(plain, min, max);
}

// Relaxed order makes the value itself atomic but does not order any other data between threads.
void IParam::Set(double plain) { value.store(constrain(plain), std::memory_order_relaxed); }

double IParam::ToNormalized(double plain) const {
    // An empty range, such as an enum with one entry, would divide by zero.
    if (max <= min) return 0.0;
    return clamp01((constrain(plain) - min) / (max - min));
}

double IParam::FromNormalized(double normalized) const {
    // For an enum of three entries, 0.4 becomes 0.8 and rounds to entry 1, which ToNormalized
    // gives back as 0.5.
    return constrain(min + clamp01(normalized) * (max - min));
}

}  // namespace iplug
