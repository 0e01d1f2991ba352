#pragma once

// Registers the creators of the float scalar, float slide and area components.
void RegisterFloatCreators();
