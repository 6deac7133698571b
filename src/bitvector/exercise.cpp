// A test-only entry point that drives bitArrayVector from a script, so that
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
//   get INDEX VERBOSE              getElement
//   fields                         size, nbits, maxValue, number of words
//   words                          getData, in decimal
//   hex VALUE                      toHexString
//
// Numbers are unsigned decimal; PACKED and VERBOSE are 0 or 1. Only the
// outcome lines are written by this file; nothing here calls into R.
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bitvector/bitArrayVector.h"

namespace {

// A malformed script is a fault of the test, not of the class.
struct ScriptError : std::runtime_error {
    explicit ScriptError(const std::string& what) : std::runtime_error(what) {}
};

uint32_t toNumber(const std::string& token) {
    char* end = NULL;
    const unsigned long long value = std::strtoull(token.c_str(), &end, 10);
    if (token[0] == '-' || *end != '\0' || value > 0xFFFFFFFFull)
        throw ScriptError("bad number '" + token + "'");
    return uint32_t(value);
}

uint32_t parseNumber(std::istringstream& in) {
    std::string token;
    if (!(in >> token)) throw ScriptError("missing number");
    return toNumber(token);
}

bool parseFlag(std::istringstream& in) {
    const uint32_t value = parseNumber(in);
    if (value > 1) throw ScriptError("flag must be 0 or 1");
    return value == 1;
}

std::vector<uint32_t> parseRest(std::istringstream& in) {
    std::vector<uint32_t> values;
    std::string token;
    while (in >> token) values.push_back(toNumber(token));
    return values;
}

class Script {
public:
    std::string run(const std::string& command) {
        std::istringstream in(command);
        std::string verb;
        in >> verb;
        std::ostringstream out;
        if (verb == "new") {
            const uint32_t nbits = parseNumber(in);
            const uint32_t size = parseNumber(in);
            made(bitArrayVector(nbits, size));
            out << "ok";
        } else if (verb == "vector" || verb == "array") {
            const uint32_t size = parseNumber(in);
            const uint32_t nbits = parseNumber(in);
            const bool packed = parseFlag(in);
            const std::vector<uint32_t> values = parseRest(in);
            if (verb == "vector") {
                made(bitArrayVector(values, size, nbits, packed));
            } else {
                made(bitArrayVector(arrayOf(values, size, nbits, packed), size,
                                    nbits, packed));
            }
            out << "ok";
        } else if (verb == "copy") {
            made(bitArrayVector(current()));
            out << "ok";
        } else if (verb == "use") {
            const uint32_t k = parseNumber(in);
            if (k >= objects.size()) throw ScriptError("no such object");
            currentIndex = k;
            out << "ok";
        } else if (verb == "set") {
            const uint32_t index = parseNumber(in);
            const uint32_t value = parseNumber(in);
            const uint32_t width = parseNumber(in);
            const bool verbose = parseFlag(in);
            current().setElement(index, value, width, verbose);
            out << "ok";
        } else if (verb == "get") {
            const uint32_t index = parseNumber(in);
            const bool verbose = parseFlag(in);
            out << current().getElement(index, verbose);
        } else if (verb == "fields") {
            const bitArrayVector& v = current();
            out << "size=" << v.getSize() << " nbits=" << v.getNbits()
                << " maxValue=" << v.getMaxValue()
                << " words=" << v.getData().size();
        } else if (verb == "words") {
            const std::vector<uint32_t> words = current().getData();
            for (size_t i = 0; i < words.size(); ++i)
                out << (i ? " " : "") << words[i];
        } else if (verb == "hex") {
            out << bitArrayVector::toHexString(parseNumber(in));
        } else {
            throw ScriptError("unknown command '" + verb + "'");
        }
        return out.str();
    }

private:
    std::vector<bitArrayVector> objects;
    size_t currentIndex = 0;

    void made(const bitArrayVector& v) {
        objects.push_back(v);
        currentIndex = objects.size() - 1;
    }

    bitArrayVector& current() {
        if (objects.empty()) throw ScriptError("no object made yet");
        return objects[currentIndex];
    }

    // The array construction reads a fixed number of values, so the script
    // must supply at least that many.
    static const uint32_t* arrayOf(const std::vector<uint32_t>& values,
                                   uint32_t size, uint32_t nbits, bool packed) {
        const uint64_t needed =
            packed ? (uint64_t(size) * nbits + 31u) / 32u : uint64_t(size);
        if (values.size() < needed) throw ScriptError("array too short");
        return values.empty() ? NULL : values.data();
    }
};

} // namespace

extern "C" void bitArrayVector_exercise(char** commands, int* nCommands) {
    Script script;
    for (int k = 0; k < *nCommands; ++k) {
        std::cout << "## " << commands[k] << std::endl;
        try {
            const std::string result = script.run(commands[k]);
            std::cout << "=> " << result << std::endl;
        } catch (const ScriptError& e) {
            std::cout << "=> script error: " << e.what() << std::endl;
        } catch (const std::exception& e) {
            std::cout << "=> error: " << e.what() << std::endl;
        } catch (...) {
            std::cout << "=> error of unknown type" << std::endl;
        }
    }
}
