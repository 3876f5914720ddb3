// main.cpp - the kestrel program entry.
int main() { return 0; }
