// Links of a selection (components of one module) and copying a selection
// together with the links between its members. Link sets hold no link twice
// and keep the order they were found in.
#pragma once

#include <vector>

#include "editor/InstHandle.h"

class CLink;

int IndexOfHandle(const CInstHandle& handle, const std::vector<CInstHandle>& selection);
// Every link of every member.
std::vector<CLink*> GetLinksOfSet(const std::vector<CInstHandle>& selection);
// Both ends on members.
std::vector<CLink*> GetInternalLinks(const std::vector<CInstHandle>& selection);
// The start outside the selection.
std::vector<CLink*> GetIncomingLinks(const std::vector<CInstHandle>& selection);
// The end outside the selection.
std::vector<CLink*> GetOutgoingLinks(const std::vector<CInstHandle>& selection);
// Incoming then outgoing links; grouped, the links of one outside pin stand
// together in that pin's order.
std::vector<CLink*> GetBoundaryLinks(const std::vector<CInstHandle>& selection, bool grouped);
// Copies of the members in the target module (members that cannot be copied
// are left out) with copies of the links between them.
std::vector<CInstHandle> DuplicateSelection(const std::vector<CInstHandle>& selection, const CInstHandle& target);
// The wireless inputs that the selection's wireless outputs feed.
std::vector<CInstHandle> GetWirelessInsFedBy(const CInstHandle& module, const std::vector<CInstHandle>& selection);
