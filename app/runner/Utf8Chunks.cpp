#include "app/runner/Utf8Chunks.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <array>

namespace kestrune::runner {

namespace {

// Runs the bytes through ICU's UTF-8 converter, which stops at the first ill-formed sequence and,
// unless flushing, keeps an unfinished character pending. Answers the number of pending bytes,
// or -1 when the bytes are ill-formed.
int validateUtf8(UConverter* converter, std::string_view bytes, bool flush) {
    ucnv_reset(converter);
    std::array<UChar, 16384> scratch;
    const char* source = bytes.data();
    const char* const sourceLimit = bytes.data() + bytes.size();
    UErrorCode status = U_ZERO_ERROR;
    do {
        status = U_ZERO_ERROR;
        UChar* target = scratch.data();
        ucnv_toUnicode(converter, &target, scratch.data() + scratch.size(), &source, sourceLimit, nullptr, flush,
                       &status);
    } while (status == U_BUFFER_OVERFLOW_ERROR);
    if (U_FAILURE(status)) return -1;
    const int pending = ucnv_toUCountPending(converter, &status);
    return U_FAILURE(status) ? -1 : pending;
}

}  // namespace

Utf8ChunkDecoder::Utf8ChunkDecoder() {
    UErrorCode status = U_ZERO_ERROR;
    converter_ = ucnv_open("UTF-8", &status);
    if (U_SUCCESS(status))
        ucnv_setToUCallBack(converter_, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
}

Utf8ChunkDecoder::~Utf8ChunkDecoder() {
    if (converter_) ucnv_close(converter_);
}

std::string Utf8ChunkDecoder::decode(std::string_view bytes, bool last) {
    std::string input = std::move(heldBack_);
    heldBack_.clear();
    input.append(bytes);
    const int pending = converter_ ? validateUtf8(converter_, input, last) : -1;
    if (pending < 0) return "";
    heldBack_ = input.substr(input.size() - std::size_t(pending));
    input.resize(input.size() - std::size_t(pending));
    return input;
}

std::string decodeUtf8(std::string_view bytes) { return Utf8ChunkDecoder().decode(bytes, true); }

}  // namespace kestrune::runner
