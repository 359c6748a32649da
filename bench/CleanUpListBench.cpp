// Cost of the cleanup list as it grows: a run recording N entries, and the merge of those N
// entries into a machine-wide list that already holds N entries of another product.
// Usage: bench_cleanup_list.exe [N...]   (default 1000 10000); prints one line per N and the ratios.
#include "cleanup/CleanUp.h"
#include "platform/Path.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 3;
const char kApp[] = "{B3A1C2D4-0000-4000-8000-00000000BE01}";
const char kOther[] = "{B3A1C2D4-0000-4000-8000-00000000BE02}";

double Seconds()
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

std::string Item(int i)
{
    char item[MAX_PATH];
    snprintf(item, sizeof(item), "C:\\Program Files\\Varnex\\Product\\Data\\file%06d.dat", i);
    return item;
}

void Remove(const std::string& file)
{
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
    DeleteFileA(file.c_str());
}

// Records n entries into a new list at path and writes them: one section walk of a run.
double Record(const std::string& path, const char* section, int n)
{
    Remove(path);
    const double start = Seconds();
    CVnPtr<CCleanUp> list;
    if (!CreateCleanUp(path.c_str(), list.Put()))
        exit(2);
    for (int i = 0; i < n; ++i)
        list->AddEntry(section, Item(i).c_str(), "0");
    if (list->Commit() != ERROR_SUCCESS)
        exit(3);
    return Seconds() - start;
}

double Merge(const std::string& source, const std::string& target, int n)
{
    Record(target, kOther, n);
    Record(source, kApp, n);
    CVnPtr<CCleanUp> list;
    if (!CreateCleanUp(source.c_str(), list.Put()))
        exit(2);
    const double start = Seconds();
    if (list->_MergeIniFiles(source.c_str(), target.c_str()) != ERROR_SUCCESS)
        exit(4);
    return Seconds() - start;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(atoi(argv[i]));
    if (sizes.empty())
        sizes = {1000, 10000};
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string source = VnPath::Join(temp, "bench_private.ini");
    const std::string target = VnPath::Join(temp, "bench_cleanup.ini");
    std::vector<double> records, merges;
    for (int n : sizes) {
        std::vector<double> record, merge;
        for (int round = 0; round < kRounds; ++round) {
            record.push_back(Record(source, kApp, n));
            merge.push_back(Merge(source, target, n));
        }
        records.push_back(Median(record));
        merges.push_back(Median(merge));
        printf("entries %6d  record %8.3f s  merge into %d others %8.3f s\n", n, records.back(), n,
               merges.back());
    }
    for (size_t i = 1; i < sizes.size(); ++i)
        printf("%d vs %d entries: record %.1fx, merge %.1fx\n", sizes[i], sizes[0], records[i] / records[0],
               merges[i] / merges[0]);
    Remove(source);
    Remove(target);
    return 0;
}
