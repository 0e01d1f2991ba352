#pragma once

// Registers the creators of the value components of this family.
void RegisterValueCreators();
