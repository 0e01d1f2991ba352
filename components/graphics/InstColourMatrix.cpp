/*
 * Turns a text into a 5 by 5 colour matrix and hands it on by pointer, with a second component
 * that changes one element. Parsing happens at init and on a trigger at pin 1, while a pull only
 * copies the last good matrix.
 */
#include "components/graphics/InstColourMatrix.h"

#include "components/graphics/ColourMatrixText.h"
#include "components/graphics/ViewDrawing.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"

CInstColourMatrix::CInstColourMatrix(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y), m_matrix(IdentityColourMatrix()), m_matrixOut(m_matrix) {
    QueueInitAfterLoad();
}

void CInstColourMatrix::OnInit() {
    Parse(NewTriggerId());
}

void CInstColourMatrix::L2R_TriggerId(uint32_t id, int pin) {
    // A trigger at the text input changes nothing until pin 1 is triggered.
    if (pin == 1)
        Parse(id);
}

// The text comes from the String input; an invalid text keeps the matrix of
// the last valid one, so a matrix is never made of stray or missing numbers.
void CInstColourMatrix::Parse(uint32_t id) {
    const CString text = m_inputs[0]->GetString(id);
    const ColourMatrixParse parse = ParseColourMatrixText(std::string_view(text.GetString(), text.GetLength()));
    m_parsedOk = parse.valid;
    if (parse.valid) {
        // Values are stored row by row: i = 7 goes to row 1, column 2.
        for (int i = 0; i < 25; ++i)
            m_matrix.m[i / 5][i % 5] = parse.values[i];
    }
    // Sent after an invalid text too, so that listeners can read the new valid flag.
    if (m_outputs.size() > 1)
        m_outputs[1]->SendTrigger(NewTriggerId());
}

Gdiplus::ColorMatrix* CInstColourMatrix::R2L_GetColourMatrix(uint32_t, int) {
    // Restores the copy, undoing what CInstColourMatrixSet wrote into it after an earlier pull.
    m_matrixOut = m_matrix;
    return &m_matrixOut;
}

bool CInstColourMatrix::R2L_GetBoolean(uint32_t, int pin) {
    return pin == 1 && m_parsedOk;
}

Gdiplus::ColorMatrix* CInstColourMatrixSet::R2L_GetColourMatrix(uint32_t id, int) {
    Gdiplus::ColorMatrix* matrix = m_inputs[0]->R2L_GetColourMatrix(id);
    if (matrix == nullptr)
        return nullptr;
    const int32_t row = m_inputs[1]->GetInt(id);
    const int32_t column = m_inputs[2]->GetInt(id);
    const float value = m_inputs[3]->GetFloat(id);
    // An index outside the matrix passes it on unchanged.
    if (row >= 0 && row <= 4 && column >= 0 && column <= 4)
        matrix->m[row][column] = value;
    return matrix;
}
