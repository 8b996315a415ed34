#pragma once
// A source's content kept in a file of the user's: written beside the file and put in its
// place only once complete, so a failed save leaves what was there.
namespace Quorvel {

class QuibletSource;

// 0; the source's save status (the file unchanged); 32001 when the file cannot be written.
int saveSourceToFile(QuibletSource& source, const char* path);
// 0; the source's load status; 32004 when the file cannot be opened.
int loadSourceFromFile(QuibletSource& source, const char* path);

} // namespace Quorvel
