#ifndef TAVILOR_ENGINE_ERROR_H
#define TAVILOR_ENGINE_ERROR_H

#include <exception>

// The engine's fixed failure messages travel as this exception up to the host
// boundary, which destroys every owning object first and only then hands the
// message to Rf_error (a long jump that would otherwise skip destructors).
// The message is always a string literal, so it outlives the exception.
class EngineError : public std::exception {
public:
    explicit EngineError(const char *message) : message_(message) {}
    const char *what() const noexcept override { return message_; }

private:
    const char *message_;
};

#endif
