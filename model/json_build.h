// Building JSON objects member by member. The page view is rebuilt for every push, and
// nlohmann's initializer lists make a temporary array for every member; this does not.
// Members added in ascending key order go in without a search.
#pragma once

#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace orvel6 {

class JsonObject {
public:
    JsonObject() : value_(nlohmann::json::value_t::object) {}

    template <class T>
    JsonObject& add(std::string_view key, T&& member) {
        auto& members = value_.get_ref<nlohmann::json::object_t&>();
        members.emplace_hint(members.end(), key, std::forward<T>(member));
        return *this;
    }

    nlohmann::json take() { return std::move(value_); }

private:
    nlohmann::json value_;
};

}  // namespace orvel6
