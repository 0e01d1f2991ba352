/*
 * Maps a primitive id to its shortcut letter by searching a small constant table from the front,
 * and gives 0 for an id without one.
 */
#include "catalogue/ShortcutLetters.h"

#include <iterator>

namespace {

struct Shortcut {
    int primitiveId;
    char letter;
};

// Ascending by primitive id.
constexpr Shortcut kShortcutLetters[] = {
    {1, 'M'},
    {11, 'F'},
    {17, 'Z'},
    {22, 'Q'},
    {29, 'D'},
    {88, 'S'},
    {138, 'I'},
    {139, 'O'},
    {154, 'C'},
    {236, 'A'},
    {401, 'T'},
    {402, 'R'},
    {406, 'B'},
    {1110, 'E'},
    {1191, 'G'},
    {1192, 'P'},
};

// Neighbours are compared with >=, so a duplicate id stops the build just as one out of order
// does.
constexpr bool AscendingById() {
    for (unsigned i = 1; i < std::size(kShortcutLetters); ++i) {
        if (kShortcutLetters[i - 1].primitiveId >= kShortcutLetters[i].primitiveId)
            return false;
    }
    return true;
}
static_assert(AscendingById());

}  // namespace

char PrimitiveIdToLetter(int primitiveId) {
    for (const Shortcut& shortcut : kShortcutLetters) {
        if (shortcut.primitiveId == primitiveId)
            return shortcut.letter;
    }
    return 0;
}
