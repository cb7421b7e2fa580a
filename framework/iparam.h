// One host parameter: its kind, range, step and current value, normalised to 0..1 for the host.
#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace iplug {

class IParam {
public:
    enum class Type { Double, Bool, Enum };

    void InitDouble(const std::string& name, double defaultValue, double min, double max, double step,
                    const std::string& unit = "");
    void InitBool(const std::string& name, bool defaultValue, const std::string& offText = "off",
                  const std::string& onText = "on");
    void InitEnum(const std::string& name, int defaultValue, std::vector<std::string> texts);

    Type GetType() const { return type; }
    const std::string& GetName() const { return name; }
    const std::string& GetUnit() const { return unit; }
    double GetMin() const { return min; }
    double GetMax() const { return max; }
    double GetStep() const { return step; }
    // As declared, not rounded to the step.
    double GetDefault(bool normalized = false) const;
    int NDisplayTexts() const { return int(texts.size()); }
    // The entry text of a bool or enumerated parameter; empty for other indexes.
    std::string GetDisplayText(int entry) const;

    // The plain value: rounded to the step and kept within the range.
    double Value() const { return value.load(std::memory_order_relaxed); }
    void Set(double plain);
    double GetNormalized() const { return ToNormalized(Value()); }
    void SetNormalized(double normalized) { Set(FromNormalized(normalized)); }
    // The default as declared (a default between two steps is kept as it is).
    void SetToDefault() { value.store(defaultValue, std::memory_order_relaxed); }

    double ToNormalized(double plain) const;
    double FromNormalized(double normalized) const;

private:
    double constrain(double plain) const;

    Type type = Type::Double;
    std::string name;
    std::string unit;
    double min = 0.0;
    double max = 1.0;
    double step = 0.0;
    double defaultValue = 0.0;
    std::vector<std::string> texts;
    // The host's parameter thread writes while the main thread reads.
    std::atomic<double> value{0.0};
};

}  // namespace iplug
