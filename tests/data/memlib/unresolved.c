/* Calls a function that no library defines; an immediate-binding load fails. */
int TkNowhereDefined(void);

int TkCallsNowhere(void) { return TkNowhereDefined(); }
