// tinygltf's implementation, compiled once, with the settings gltf_document.h
// gives it (no picture decoding or writing of its own, no external pictures).
#define TINYGLTF_IMPLEMENTATION
#include "formats/gltf_document.h"
