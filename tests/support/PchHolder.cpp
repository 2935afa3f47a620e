// Builds the precompiled headers that the tests share; never run.
int main() { return 0; }
