/* The library found through another library's own search path. */
int shape_inner(void) { return 0; }
