// The version marker that file tools look for in the module's bytes; the server never reads it.
namespace kx {

extern const unsigned char kFileVersionMarker[24];
__attribute__((used)) const unsigned char kFileVersionMarker[24] = {
    'Q', 'X', 'F', 'I', 'L', 'E', 'V', 'E', 'R', 0,  //
    1,   0,   0,   0,   1,   0,   0,   0,   0,   0, 0, 0, 0, 0,
};

}  // namespace kx
