/*
 * Enters five network component classes in the creation table, each under its class name with a
 * factory instantiated for it. The string and the template argument have to be kept in step by
 * hand, as the compiler does not compare them.
 */
#include "components/system/NetworkCreators.h"

#include "catalogue/CreationTable.h"
#include "components/system/InstHttpGet.h"
#include "components/system/InstHttpPost.h"
#include "components/system/InstNetworkClient.h"
#include "components/system/InstNetworkServer.h"
#include "components/system/InstRacing.h"

void RegisterNetworkCreators() {
    RegisterCreator("CInstNetworkClient", CreateInstOfClass<CInstNetworkClient>);
    RegisterCreator("CInstNetworkServer", CreateInstOfClass<CInstNetworkServer>);
    RegisterCreator("CInstHttpGet", CreateInstOfClass<CInstHttpGet>);
    RegisterCreator("CInstHttpPost", CreateInstOfClass<CInstHttpPost>);
    RegisterCreator("CInstRacing", CreateInstOfClass<CInstRacing>);
}
