/* The library a shape's program needs. */
int shape_entry(void) { return 0; }
