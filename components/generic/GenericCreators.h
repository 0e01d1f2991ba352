#pragma once

// Registers the creators of the any-type components of this family.
void RegisterGenericCreators();
