// A test-only entry point that drives BitArrayVector from a script, so that
// the tests can reach the class without compiling anything themselves.
// Called as .C("bitArrayVector_exercise", commands, length(commands)).
//
// Each command is echoed as "## <command>"; whatever the class prints comes
// next, then the outcome as "=> <result>" or "=> error: <message>". Objects
// made by the script are numbered from 0 in order of making; commands act on
// the current one, which is the last made unless "use" picks another.
//
//   new NBITS SIZE                 the width-and-count constructor
//   vector SIZE NBITS PACKED V...  construction from a std::vector
//   array SIZE NBITS PACKED V...   construction from a plain array
//   copy                           copy construction of the current object
//   use K                          make object K current
//   set INDEX VALUE WIDTH VERBOSE  setElement
//   get INDEX VERBOSE              element
//   fields                         size, nbits, maxValue, number of words
//   words                          words, in decimal
//   hex VALUE                      toHexString
//
// Numbers are unsigned decimal; PACKED and VERBOSE are 0 or 1. The lines go
// to the console (host/console.h), in one stream with the class's traces.
#include "bitvector/bitArrayVector.h"

#include "host/console.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A malformed script is a fault of the test, not of the class.
class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::uint32_t toNumber(const std::string &token)
{
    char *end = nullptr;
    const unsigned long long value = std::strtoull(token.c_str(), &end, 10);
    // strtoull would take "-1" as the largest value
    if (token[0] == '-' || *end != '\0' || value > 0xFFFFFFFFull)
        throw ScriptError("bad number '" + token + "'");
    return static_cast<std::uint32_t>(value);
}

std::uint32_t parseNumber(std::istringstream &in)
{
    std::string token;
    if (!(in >> token))
        throw ScriptError("missing number");
    return toNumber(token);
}

bool parseFlag(std::istringstream &in)
{
    const std::uint32_t value = parseNumber(in);
    if (value > 1)
        throw ScriptError("flag must be 0 or 1");
    return value == 1;
}

std::vector<std::uint32_t> parseRest(std::istringstream &in)
{
    std::vector<std::uint32_t> values;
    std::string token;
    while (in >> token)
        values.push_back(toNumber(token));
    return values;
}

class Script {
public:
    // Runs one command and gives its outcome; the class's errors propagate.
    std::string run(const std::string &command)
    {
        std::istringstream in(command);
        std::string verb;
        in >> verb;
        std::ostringstream out;
        if (verb == "new") {
            const std::uint32_t width = parseNumber(in);
            const std::uint32_t size = parseNumber(in);
            made(BitArrayVector(width, size));
            out << "ok";
        } else if (verb == "vector" || verb == "array") {
            const std::uint32_t size = parseNumber(in);
            const std::uint32_t width = parseNumber(in);
            const bool packed = parseFlag(in);
            const std::vector<std::uint32_t> values = parseRest(in);
            if (verb == "vector")
                made(BitArrayVector(values, size, width, packed));
            else
                made(BitArrayVector(arrayOf(values, size, width, packed), size, width, packed));
            out << "ok";
        } else if (verb == "copy") {
            made(BitArrayVector(current()));
            out << "ok";
        } else if (verb == "use") {
            const std::uint32_t k = parseNumber(in);
            if (k >= objects.size())
                throw ScriptError("no such object");
            currentIndex = k;
            out << "ok";
        } else if (verb == "set") {
            const std::uint32_t index = parseNumber(in);
            const std::uint32_t value = parseNumber(in);
            const std::uint32_t width = parseNumber(in);
            const bool verbose = parseFlag(in);
            current().setElement(index, value, width, verbose);
            out << "ok";
        } else if (verb == "get") {
            const std::uint32_t index = parseNumber(in);
            const bool verbose = parseFlag(in);
            out << current().element(index, verbose);
        } else if (verb == "fields") {
            const BitArrayVector &vector = current();
            out << "size=" << vector.size() << " nbits=" << vector.width()
                << " maxValue=" << vector.maxValue() << " words=" << vector.words().size();
        } else if (verb == "words") {
            const std::vector<std::uint32_t> &words = current().words();
            for (std::size_t i = 0; i < words.size(); ++i)
                out << (i ? " " : "") << words[i];
        } else if (verb == "hex") {
            out << BitArrayVector::toHexString(parseNumber(in));
        } else {
            throw ScriptError("unknown command '" + verb + "'");
        }
        return out.str();
    }

private:
    std::vector<BitArrayVector> objects;
    std::size_t currentIndex = 0;

    void made(const BitArrayVector &vector)
    {
        objects.push_back(vector);
        currentIndex = objects.size() - 1;
    }

    BitArrayVector &current()
    {
        if (objects.empty())
            throw ScriptError("no object made yet");
        return objects[currentIndex];
    }

    // The array construction reads a fixed number of values, so the script
    // must supply at least that many.
    static const std::uint32_t *arrayOf(const std::vector<std::uint32_t> &values,
                                        std::uint32_t size, std::uint32_t width, bool packed)
    {
        const std::uint64_t needed =
            packed ? (std::uint64_t{size} * width + 31u) / 32u : std::uint64_t{size};
        if (values.size() < needed)
            throw ScriptError("array too short");
        return values.empty() ? nullptr : values.data();
    }
};

} // namespace

extern "C" void bitArrayVector_exercise(char **commands, int *nCommands)
{
    Script script;
    for (int k = 0; k < *nCommands; ++k) {
        consoleOut("## %s\n", commands[k]);
        try {
            const std::string result = script.run(commands[k]);
            consoleOut("=> %s\n", result.c_str());
        } catch (const ScriptError &error) {
            consoleOut("=> script error: %s\n", error.what());
        } catch (const std::exception &error) {
            consoleOut("=> error: %s\n", error.what());
        } catch (...) {
            consoleOut("=> error of unknown type\n");
        }
    }
}
