// The type-combination table of an any-type class: the pin-type rows it
// supports, in order, one connector type per pin (inputs first, then
// outputs), and the choices of each pin derived from them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "catalogue/OnceBuilt.h"

using TypeRow = std::span<const uint8_t>;

class TypeCombinations {
public:
    // Rows of one width; the rows stay where they are (constexpr data).
    template <std::size_t Width, std::size_t Rows>
    explicit TypeCombinations(const std::array<std::array<uint8_t, Width>, Rows>& rows) {
        m_rows.reserve(Rows);
        for (const auto& row : rows)
            m_rows.emplace_back(row);
        DeriveChoices();
    }

    int GetRowCount() const { return static_cast<int>(m_rows.size()); }
    TypeRow GetRow(int index) const { return m_rows[index]; }

    // The distinct types of a column, Template and none first, then by
    // ascending id; empty for a position no row reaches.
    const std::vector<int32_t>& GetChoices(int position) const;
    bool Allows(int position, int type) const;

    // The sum of the weights of the positions where the row has the wanted type.
    int Score(int row, std::span<const int> wanted, std::span<const int> weights) const;
    // The first row with the highest score; -1 for an empty table.
    int FindBestRow(std::span<const int> wanted, std::span<const int> weights) const;

private:
    void DeriveChoices();

    std::vector<TypeRow> m_rows;
    std::vector<std::vector<int32_t>> m_choices;
};

// The table of a class, made from its constant rows once, by whichever
// thread asks first.
template <const auto& Rows>
const TypeCombinations& TypeCombinationsOf() {
    static OnceBuilt<TypeCombinations> table;
    return table.Get([] { return std::make_unique<TypeCombinations>(Rows); });
}
