#pragma once
#include <cstdint>

namespace Quorvel {

// The one exception type of both libraries: a status code from the families of status codes.
class QVUtilException {
public:
    explicit QVUtilException(int32_t code = 1) : code_(code) {}
    QVUtilException(const QVUtilException&) = default;
    QVUtilException& operator=(const QVUtilException&) = default;
    virtual ~QVUtilException() = default;

    int32_t code() const { return code_; }

private:
    int32_t code_;
};

// Status codes named by the support library.
enum : int32_t {
    QV_STS_SUCCESS = 0,
    QV_STS_FAILURE = 1,
    QV_STS_OUT_OF_MEMORY = 3001,
    QV_STS_HANDLE_CLOSE_FAILED = 3020,
    QV_STS_WAIT_FAILED = 3021,
    QV_STS_MUTEX_RELEASE_FAILED = 3022,
    QV_STS_DIRECTORY_FAILED = 3032,
    QV_STS_METADATA_IO = 5003,
    QV_STS_METADATA_TYPE = 5004,
    QV_STS_METADATA_SCALAR_SHAPE = 5005,
    QV_STS_METADATA_VECTOR_SHAPE = 5006,
    QV_STS_METADATA_ARRAY_SHAPE = 5007,
    QV_STS_METADATA_BAD_SHAPE = 5008,
    QV_STS_STREAM_OPEN_FAILED = 145003,
    QV_STS_STREAM_BAD_ARGUMENT = 145011,
    QV_STS_STREAM_ALREADY_OPEN = 145012,
    QV_STS_STREAM_NO_MEMORY = 145013,
};

} // namespace Quorvel
