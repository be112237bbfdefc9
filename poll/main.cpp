// Program start: runtime, console, then the driver's main body.
int main() { return 0; }
