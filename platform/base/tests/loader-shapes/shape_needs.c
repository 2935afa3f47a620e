/* A library that needs another, found through its own search path. */
int shape_inner(void);

int shape_entry(void) { return shape_inner(); }
