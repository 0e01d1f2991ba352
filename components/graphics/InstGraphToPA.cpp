/*
 * Copies the two pulled float arrays into its own vectors and returns a point array that refers to
 * these copies, so the next pull changes what an earlier result shows.
 */
#include "components/graphics/InstGraphToPA.h"

#include <algorithm>

#include "core/ConnectorIn.h"

PointArray* CInstGraphToPA::R2L_GetPointArray(uint32_t id, int) {
    const std::vector<float>* x = m_inputs[0]->GetFloatArray(id);
    const std::vector<float>* y = m_inputs[1]->GetFloatArray(id);
    if (x == nullptr || y == nullptr) {
        m_points = PointArray{};
        return nullptr;
    }
    m_x = *x;
    m_y = *y;
    m_points = PointArray{static_cast<int32_t>(std::min(m_x.size(), m_y.size())), &m_x, &m_y};
    return &m_points;
}

bool CInstGraphToPA::TriggerOnLink(int) {
    return false;
}
