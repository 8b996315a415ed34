#pragma once
// Statuses of the format container and of the documents built on it (0 is success).
namespace Quorvel {

enum : int {
    DB_STS_READ = 2001,           // short read, failed tell while reading, refused field
    DB_STS_WRITE = 2002,          // short write, failed tell while writing
    DB_STS_POSITION = 2004,       // position cannot be told, or no memory stream
    DB_STS_MALFORMED = 2005,      // structure that cannot be valid
    DB_STS_VERSION = 2006,        // magic, version or reserved bits
    DB_STS_INTERRUPTED = 2007,
    DB_STS_NOT_FOUND = 2009,      // not found, or invalid argument
    DB_STS_NO_TYPE = 2010,        // already open, no type for a kind, over-long number
    DB_STS_NO_MEMORY = 2012,
    DB_STS_UNSUPPORTED = 2014,
    DB_STS_NO_TABLE = 2015,       // memory model without a table
};

} // namespace Quorvel
