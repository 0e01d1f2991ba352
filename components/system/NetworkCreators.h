#pragma once

// Registers the TCP and UDP client and server components with the creation table.
void RegisterNetworkCreators();
