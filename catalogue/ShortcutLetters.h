#pragma once

// The letter keys that place common primitives in the editor.

// The upper-case letter of a primitive id, or 0.
char PrimitiveIdToLetter(int primitiveId);
