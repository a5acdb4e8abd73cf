// A parsed JSON document read with checks, so that a test whose document lacks what it expects fails
// instead of ending the whole test program.
//
// nlohmann::json's operator[] on a document held const reads a member that is not there, or an entry past
// an array's end, without a check: the library asserts, or, built without assertions, reads what is not
// there. JsonRead checks every step: a member must be there in an object, an entry in an array, and a
// value read must be of the type asked for. A step that finds nothing records a test failure that names the
// path from the document's root and shows the part it was looking in, and gives a value that is not there;
// every later step from it gives one too, without another failure, and reads give an empty value. So a
// missing key fails the one test, once, where it was looked for.
#pragma once

#include <gtest/gtest.h>

#include <stddef.h>

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

#include "text/json.h"

class JsonRead {
public:
    JsonRead() : JsonRead(Json()) {}
    // A whole document; the value is kept.
    JsonRead(Json document) : root(std::make_shared<const Json>(std::move(document))), node(root.get()), path("$") {}  // NOLINT

    // The member of an object.
    template <typename Key>
        requires std::is_convertible_v<const Key&, std::string_view>
    JsonRead operator[](const Key& key) const {
        const std::string_view name(key);
        JsonRead member = Step(path + "." + std::string(name));
        if (node == nullptr) return member;
        if (!node->is_object()) return Missing(member, "is not an object");
        const auto found = node->find(name);
        if (found == node->end()) return Missing(member, "has no member \"" + std::string(name) + "\"");
        member.node = &*found;
        return member;
    }

    // The entry of an array.
    JsonRead operator[](size_t index) const {
        JsonRead entry = Step(path + "[" + std::to_string(index) + "]");
        if (node == nullptr) return entry;
        if (!node->is_array()) return Missing(entry, "is not an array");
        if (index >= node->size()) return Missing(entry, "has " + std::to_string(node->size()) + " entries");
        entry.node = &(*node)[index];
        return entry;
    }

    // Whether the value is there: every step to it found what it looked for.
    bool Exists() const { return node != nullptr; }
    // The value itself, or null where it is not there.
    const Json& json() const {
        static const Json NOTHING;
        return node != nullptr ? *node : NOTHING;
    }
    const std::string& Path() const { return path; }

    // The value as a T, where it is of T's kind: a string, a boolean, an integer or a number; else a failure
    // and T's empty value.
    template <typename T>
    T get() const {
        if (node == nullptr) return T{};
        bool fits;
        if constexpr (std::is_same_v<T, std::string>) {
            fits = node->is_string();
        } else if constexpr (std::is_same_v<T, bool>) {
            fits = node->is_boolean();
        } else if constexpr (std::is_integral_v<T>) {
            fits = node->is_number_integer();
        } else if constexpr (std::is_floating_point_v<T>) {
            fits = node->is_number();
        } else {
            fits = true;
        }
        if (!fits) {
            ADD_FAILURE() << path << " is not of the type read: " << Shown(*node);
            return T{};
        }
        return node->get<T>();
    }

    // The entries of an array or members of an object; 0, with a failure, for anything else.
    size_t size() const {
        if (node == nullptr) return 0;
        if (!node->is_array() && !node->is_object()) {
            ADD_FAILURE() << path << " has no entries: " << Shown(*node);
            return 0;
        }
        return node->size();
    }
    bool contains(std::string_view key) const { return node != nullptr && node->is_object() && node->contains(key); }
    bool is_array() const { return node != nullptr && node->is_array(); }
    bool is_object() const { return node != nullptr && node->is_object(); }
    bool is_string() const { return node != nullptr && node->is_string(); }
    bool is_number() const { return node != nullptr && node->is_number(); }
    bool is_null() const { return node != nullptr && node->is_null(); }
    std::string dump() const { return node != nullptr ? node->dump() : "(nothing at " + path + ")"; }

    // The entries of an array, each read with checks; none, with a failure, for anything else.
    class Iterator {
    public:
        Iterator(const JsonRead* entries, size_t index) : array(entries), at(index) {}
        JsonRead operator*() const { return (*array)[at]; }
        Iterator& operator++() {
            ++at;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return at != other.at; }

    private:
        const JsonRead* array;
        size_t at;
    };
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const {
        if (node == nullptr) return Iterator(this, 0);
        if (!node->is_array()) {
            ADD_FAILURE() << path << " is not an array to go through: " << Shown(*node);
            return Iterator(this, 0);
        }
        return Iterator(this, node->size());
    }

    // A value that is not there equals nothing.
    template <typename T>
    friend bool operator==(const JsonRead& a, const T& b) {
        if constexpr (std::is_same_v<T, JsonRead>) {
            return a.Exists() && b.Exists() && a.json() == b.json();
        } else {
            return a.Exists() && a.json() == b;
        }
    }
    template <typename T>
    friend bool operator!=(const JsonRead& a, const T& b) {
        return !(a == b);
    }
    friend std::ostream& operator<<(std::ostream& os, const JsonRead& j) { return os << j.dump(); }
    friend void PrintTo(const JsonRead& j, std::ostream* os) { *os << j.dump(); }

private:
    JsonRead Step(std::string to) const {
        JsonRead next = *this;
        next.node = nullptr;
        next.path = std::move(to);
        return next;
    }

    JsonRead Missing(const JsonRead& step, const std::string& why) const {
        ADD_FAILURE() << "no " << step.path << ": " << path << " " << why << ": " << Shown(*node);
        return step;
    }

    static std::string Shown(const Json& value) {
        const std::string text = value.dump();
        return text.size() <= 600 ? text : text.substr(0, 600) + "...";
    }

    std::shared_ptr<const Json> root;
    const Json* node;
    std::string path;
};
