#pragma once

// The letter keys that place common primitives in the editor.

// The primitive id of the first entry (ascending ids) whose letter is the low
// byte of the key code; -1 when none. Letters are upper-case.
int LetterToPrimitiveId(int keyCode);
// The letter of a primitive id, or 0.
char PrimitiveIdToLetter(int primitiveId);
