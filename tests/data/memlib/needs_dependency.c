/* Linked against the dependency library, without a search path that finds it. */
int TkDependencyValue(void);

int TkNeedsDependency(void) { return TkDependencyValue() + 1; }
