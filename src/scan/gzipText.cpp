#include "scan/gzipText.h"

#include <algorithm>
#include <zlib.h>

namespace {

// A deflate stream that is ended however the compression ends (the growth
// of the output may throw).
struct Deflater {
    z_stream stream = {};
    bool started = false;
    ~Deflater()
    {
        if (started)
            deflateEnd(&stream);
    }
};

} // namespace

bool appendGzipMember(const char *text, std::size_t size, TextBuffer &out)
{
    Deflater deflater;
    z_stream &stream = deflater.stream;
    // window bits 15 + 16: a gzip header and trailer around the deflate data
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    deflater.started = true;
    // zlib counts in 32-bit units: larger text goes in slices
    const std::size_t slice = std::size_t(1) << 30;
    bool ok = true;
    std::size_t offset = 0;
    int flush = Z_NO_FLUSH;
    while (ok && flush != Z_FINISH) {
        std::size_t length = std::min(slice, size - offset);
        flush = offset + length == size ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text + offset));
        stream.avail_in = static_cast<uInt>(length);
        offset += length;
        int status;
        do {
            // deflateBound of the slice: enough for it all in one call
            std::size_t room = deflateBound(&stream, static_cast<uLong>(length)) + 64;
            stream.next_out = reinterpret_cast<Bytef *>(out.room(room));
            stream.avail_out = static_cast<uInt>(room);
            status = deflate(&stream, flush);
            out.used(room - stream.avail_out);
            if (status == Z_STREAM_ERROR)
                ok = false;
        } while (ok && (stream.avail_in > 0 || (flush == Z_FINISH && status != Z_STREAM_END)));
    }
    return ok;
}
