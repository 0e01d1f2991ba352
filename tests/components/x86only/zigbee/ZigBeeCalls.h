// The ZigBee library calls both builds' tests expect of the components.
#pragma once

#include <string>
#include <vector>

// A sensor's search that finds its node after three polls, up to its
// connection.
inline std::vector<std::string> SearchToConnectedCalls(const std::string& address) {
    return {
        "ZBGetZBNodeByIEEE(" + address + ")",
        "AddDeviceByIEEE(" + address + ")",
        "ZBGetZBNodeByIEEE(" + address + ")",
        "ZBGetZBNodeByIEEE(" + address + ")",
        "ZBGetZBNodeByIEEE(" + address + ")",
        "GetCount(" + address + ")",
        "GetEndPointByIndex(" + address + ",0)",
        "AddCallBack(" + address + ")",
    };
}
