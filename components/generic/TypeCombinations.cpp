/*
 * Turns a table of pin-type rows into the distinct choices of each column, and finds the row that
 * best fits a set of wanted types. The constructor calls DeriveChoices once the rows are stored,
 * and the other methods only read what it built. FindBestRow ranks rows through Score, while
 * Allows searches the list from GetChoices, so both share its handling of positions outside the
 * table.
 */
#include "components/generic/TypeCombinations.h"

#include <algorithm>

#include "catalogue/ConnectorTypes.h"

namespace {

// Template, then none, then ascending ids.
int ChoiceRank(int type) {
    // Row types are uint8_t and never negative, so -2 and -1 sort ahead of every other id.
    if (type == ConnectorType::Template)
        return -2;
    if (type == ConnectorType::None)
        return -1;
    return type;
}

}  // namespace

void TypeCombinations::DeriveChoices() {
    std::size_t width = 0;
    for (const TypeRow row : m_rows)
        width = std::max(width, row.size());
    // An empty table leaves width at 0 and so has no choice lists at all.
    m_choices.assign(width, {});
    for (const TypeRow row : m_rows) {
        for (std::size_t position = 0; position < row.size(); ++position) {
            std::vector<int32_t>& choices = m_choices[position];
            if (std::find(choices.begin(), choices.end(), row[position]) == choices.end())
                choices.push_back(row[position]);
        }
    }
    for (std::vector<int32_t>& choices : m_choices)
        std::sort(choices.begin(), choices.end(), [](int a, int b) { return ChoiceRank(a) < ChoiceRank(b); });
}

const std::vector<int32_t>& TypeCombinations::GetChoices(int position) const {
    // Static because a reference to it is returned and must outlive the call.
    static const std::vector<int32_t> none;
    if (position < 0 || position >= static_cast<int>(m_choices.size()))
        return none;
    return m_choices[position];
}

bool TypeCombinations::Allows(int position, int type) const {
    const std::vector<int32_t>& choices = GetChoices(position);
    return std::find(choices.begin(), choices.end(), type) != choices.end();
}

int TypeCombinations::Score(int row, std::span<const int> wanted, std::span<const int> weights) const {
    const TypeRow types = m_rows[row];
    // Positions past the shortest of the three spans count for nothing, so a caller may pass fewer
    // wanted types than the row has pins.
    const std::size_t positions = std::min({types.size(), wanted.size(), weights.size()});
    int score = 0;
    for (std::size_t position = 0; position < positions; ++position) {
        if (types[position] == wanted[position])
            score += weights[position];
    }
    return score;
}

int TypeCombinations::FindBestRow(std::span<const int> wanted, std::span<const int> weights) const {
    // Starting below 0 lets a row that matches nothing still win with score 0. The strict
    // comparison keeps the earliest row on a tie: scores 0, 5, 5 give row 1.
    int best = -1;
    int bestScore = -1;
    for (int row = 0; row < GetRowCount(); ++row) {
        const int score = Score(row, wanted, weights);
        if (score > bestScore) {
            best = row;
            bestScore = score;
        }
    }
    return best;
}
