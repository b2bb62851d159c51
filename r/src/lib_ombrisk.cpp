// The library's own source, compiled here: its object stays in the package.
#include "library/ombrisk.cpp"
