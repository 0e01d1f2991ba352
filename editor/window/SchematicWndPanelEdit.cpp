// The window's side of front-panel editing: the overlay it owns.
#include "editor/SchematicWnd.h"

void CSchematicWnd::ResetFrontPanelOverlay() { m_panelOverlay.SetShownModule(CInstHandle()); }
