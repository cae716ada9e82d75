// A shared library that is not a plug-in: it has none of the entry points.
extern "C" int TestLibraryAnswer() { return 42; }
