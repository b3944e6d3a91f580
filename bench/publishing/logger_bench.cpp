// The cost of one report on the logger's thread for an "HTTPGET" publisher with three templated
// parameters: the filters, the logging list, the expansion of the values and the hand-over of the
// request to the interface's own worker, which sends it meanwhile (to a loopback port where no one
// listens, so every request ends at once). Per report the median and the 99th percentile of the
// thread's own time in µs; the goal is below 20 µs. VELORA_BENCH_REPORTS sets the number of
// reports.
#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bench_instance.h"
#include "model/file_item.h"
#include "publishing/http_log_interfaces.h"
#include "publishing/publishing_module.h"

using namespace velora;

namespace {

// A loopback port that was free a moment ago.
int UnusedPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(s);
  return ntohs(address.sin_port);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int reports = bench::EnvInt("VELORA_BENCH_REPORTS", 5000);
  bench::TBenchInstanceOptions options;
  options.modules = {&TPublishingModule::ModuleClass()};
  bench::TBenchInstance bench(options);

  auto get = CreateObject<THTTPGetLogInterface>(bench.instance);
  get->SetBaseURL(QStringLiteral("http://127.0.0.1:%1/np?station=7").arg(UnusedPort()));
  get->GetParameters()->Add(QStringLiteral("artist=%a"));
  get->GetParameters()->Add(QStringLiteral("title=%b"));
  get->GetParameters()->Add(QStringLiteral("next=%+b"));
  get->SetUTF8Encoding(true);
  get->SetActive(true);

  auto item = CreateObject<TFilePlaylistItem>(bench.instance);
  item->SetTitle(QStringLiteral("Grüße aus dem Studio"));
  item->SetArtist(QStringLiteral("Café & Co"));
  item->SetDuration(185.9);

  std::vector<double> micros;
  micros.reserve(size_t(reports));
  for (int i = 0; i < reports; ++i) {
    const double start = bench::ThreadCpuSeconds();
    get->StartLog(item, 0, true, QStringLiteral("{0000-%1}").arg(i));
    micros.push_back((bench::ThreadCpuSeconds() - start) * 1e6);
  }
  std::sort(micros.begin(), micros.end());
  const double median = bench::Median(micros);
  const double p99 = micros[size_t(double(micros.size() - 1) * 0.99)];
  std::printf(
      "HTTP GET publisher, %d reports: per report on the logger's thread %.2f us (median), %.2f us "
      "(99th percentile); goal below 20 us: %s\n",
      reports, median, p99, median < 20 ? "met" : "NOT met");
  get->WaitForWorker(std::chrono::minutes(5));
  get->SetActive(false);
  return 0;
}
