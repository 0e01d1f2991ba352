#include "components/system/NetworkCreators.h"

#include "catalogue/CreationTable.h"
#include "components/system/InstHttpGet.h"
#include "components/system/InstHttpPost.h"
#include "components/system/InstNetworkClient.h"
#include "components/system/InstNetworkServer.h"
#include "components/system/InstRacing.h"

namespace {

template <typename T>
CInst* Create(int16_t id, CSynth* synth, CInstCustom* parent, int16_t x, int16_t y) {
    return new T(id, synth, parent, x, y);
}

}  // namespace

void RegisterNetworkCreators() {
    RegisterCreator("CInstNetworkClient", Create<CInstNetworkClient>);
    RegisterCreator("CInstNetworkServer", Create<CInstNetworkServer>);
    RegisterCreator("CInstHttpGet", Create<CInstHttpGet>);
    RegisterCreator("CInstHttpPost", Create<CInstHttpPost>);
    RegisterCreator("CInstRacing", Create<CInstRacing>);
}
