// Property category sets and their named constants.

#include "EngineObjects.h"
#include "EngineValues.h"

namespace vntr::omrel {

// The same pattern as the capability entries, but here bits is a plain integer mask.
void registerCategoryEntries(Engine& e) {
    e.addProxyEntries("PropertyCategory", TAG_PropertyCategory);
    auto get = [&e](const Args& a, uint32_t i) { return e.get<CategoryValue>(a.handle(i), TAG_PropertyCategory); };

    // The constants: one engine object each, created on first use and kept for the process.
    for (unsigned i = 0; i < CATEGORY_COUNT; ++i) {
        auto once = std::make_shared<std::once_flag>();
        auto handle = std::make_shared<uint64_t>(0);
        e.add(std::string("PropertyCategory_") + categoryName(i), [&e, i, once, handle](const Args&) {
            std::call_once(*once, [&] {
                auto v = std::make_shared<CategoryValue>();
                // Index i gives the single bit 1u << i (for example, 2 gives 4); CAT_ALL gives
                // allCategories().
                v->bits = i == CAT_ALL ? allCategories() : (1u << i);
                *handle = e.handles.add(v, TAG_PropertyCategory, Lifetime::Constant);
            });
            return Result::handle(*handle);
        });
    }
    e.add("PropertyCategory_toString", [get](const Args& a) { return Result::text(categoryText(get(a, 0)->bits)); });
    e.add("PropertyCategory_operatorEquals", [get](const Args& a) {
        auto mine = get(a, 0);
        // The && stops before get(a, 1) is called, so a null second handle gives false.
        return Result::boolean(a.handle(1) != 0 && mine->bits == get(a, 1)->bits);
    });
    e.add("PropertyCategory_operatorNotEquals", [get](const Args& a) {
        auto mine = get(a, 0);
        // The mirror of operatorEquals: a null second handle counts as not equal.
        return Result::boolean(a.handle(1) == 0 || mine->bits != get(a, 1)->bits);
    });
    e.add("PropertyCategory_operatorOr", [&e, get](const Args& a) {
        auto v = std::make_shared<CategoryValue>(*get(a, 0));
        // Returns a new owned set and leaves the operands unchanged; a null right side gives a
        // copy of the left.
        if (a.handle(1) != 0) v->bits |= get(a, 1)->bits;
        return Result::handle(e.owned(v, TAG_PropertyCategory));
    });
    e.add("PropertyCategory_isCapable", [get](const Args& a) {
        auto mine = get(a, 0);
        if (a.handle(1) == 0) return Result::boolean(false);
        uint32_t wanted = get(a, 1)->bits;
        // A wanted mask of 0 is never met; for mine 0b110 and wanted 0b100 the AND equals wanted,
        // so the result is true.
        return Result::boolean(wanted != 0 && (mine->bits & wanted) == wanted);
    });
}

}  // namespace vntr::omrel
