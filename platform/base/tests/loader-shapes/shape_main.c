/* A program that needs one library, found however its link line says. */
int shape_entry(void);

int main(void) { return shape_entry(); }
