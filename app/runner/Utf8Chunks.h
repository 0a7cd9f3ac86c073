#pragma once
// Program output as text. Bytes that are not valid UTF-8 give the empty text. Output that arrives
// in chunks may split a character at a chunk border: its first bytes are held back and lead the
// next chunk, instead of making the whole chunk undecodable.

#include <string>
#include <string_view>

struct UConverter;

namespace kestrune::runner {

class Utf8ChunkDecoder {
public:
    Utf8ChunkDecoder();
    ~Utf8ChunkDecoder();
    Utf8ChunkDecoder(const Utf8ChunkDecoder&) = delete;
    Utf8ChunkDecoder& operator=(const Utf8ChunkDecoder&) = delete;

    // The text of the held-back bytes and these; "" when they are not valid UTF-8 (then nothing
    // is held back). last: no more bytes follow, so an unfinished character is invalid.
    std::string decode(std::string_view bytes, bool last);

private:
    UConverter* converter_ = nullptr;
    std::string heldBack_;
};

// All of a stream's bytes at once.
std::string decodeUtf8(std::string_view bytes);

}  // namespace kestrune::runner
