// The editor modules of the property components: each shows its panel
// through a "Properties" wireless input, reads its owner through its input
// ports and reports edits through output port 0.
#pragma once

class CInstCustom;

void BuildEditControl(CInstCustom& module);
void BuildColourControl(CInstCustom& module);
void BuildPushButton(CInstCustom& module);
void BuildCheckBox(CInstCustom& module);
void BuildDropList(CInstCustom& module);
