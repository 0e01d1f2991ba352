#pragma once

// Registers the creators of the component classes of this family.
void RegisterSystemCreators();
