#pragma once
// The declared name of an enumeration constant, for log lines, titles and event texts.
//
// An enumeration (a class whose only instances are its public static constants) makes its
// constants known with a static member
//
//     static const FieldTable<E>& fieldTable();
//
// listing them in declaration order, each written with VNTR_ENUM_FIELD so that the name cannot
// drift from the constant:
//
//     const FieldTable<Colour>& Colour::fieldTable() {
//         static const FieldTable<Colour> table{"com.vntrinc.example.Colour",
//                                               {VNTR_ENUM_FIELD(Colour, RED), VNTR_ENUM_FIELD(Colour, GREEN)}};
//         return table;
//     }

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "NullChecker.h"

namespace vntrinc {

template <class E>
struct FieldTable {
    // The class's full dotted name.
    std::string_view className;
    std::vector<std::pair<std::string_view, const E*>> fields;
};

#define VNTR_ENUM_FIELD(Class, NAME) std::pair<std::string_view, const Class*>(#NAME, &Class::NAME)

class ReflectionHelper {
public:
    ReflectionHelper() = delete;

    // The name of the constant that is `field` itself (identity, not equality); "class " and the
    // class's dotted name for an object that is none of them. NullPointerException without a field.
    template <class E>
    static std::string getFieldName(const E* field) {
        NullChecker::check("field", field);
        const FieldTable<E>& table = E::fieldTable();
        for (const auto& [name, constant] : table.fields)
            if (constant == field) return std::string(name);
        return "class " + std::string(table.className);
    }

    template <class E>
    static std::string getFieldName(const E& field) {
        return getFieldName(&field);
    }
};

}  // namespace vntrinc
