#pragma once

// Registers the creators of the bitmap and SVG components.
void RegisterBitmapCreators();
