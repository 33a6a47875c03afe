// The entry point: start-up is not built yet.
int main() { return 0; }
