// The rows both dictionaries hold (marked B). The codec core names some of them (the API package's head
// and body), so they are defined here, with the core: a program that links the core gets them whatever
// else it links, and each library still carries its own copy inside its own core.
#define KDX_DEFINE_B(...) __VA_ARGS__
#define KDX_DEFINE_T(...)
#define KDX_DEFINE_Q(...)
#include "codec/DictionaryRows.inc"
