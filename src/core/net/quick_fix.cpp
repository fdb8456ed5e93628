/*
 * Maps a diagnosis action to a plan that the caller carries out; nothing here touches settings,
 * clients or jobs. Some plans change settings and retry, one only retries, and the rest just point
 * to a place in the system or the interface. Setting changes are captureless lambdas, so they fit
 * the plan's plain function pointer.
 */
#include "core/net/quick_fix.h"

#include <algorithm>
#include <cstdint>

namespace launcher_core::net {

QuickFixPlan plan_quick_fix(diagnosis::QuickFixAction action) {
  using A = diagnosis::QuickFixAction;
  // The defaults mean no change, no save and no retry, so each case sets only what differs.
  QuickFixPlan p;
  switch (action) {
    case A::EnableDohAndRetry:
      p.change = [](config::DownloadSettings& d) { d.doh_enabled = true; };
      p.save = p.retry = true;
      p.message = shown_text("已开启 DoH 防污染解析并准备重试", "jobText.fix.enabledDoh");
      break;
    case A::SwitchOfficialCdnAndRetry:
      // No setting changes here, so `change` stays null and `save` false.
      p.retry = true;
      p.message = shown_text("已标记故障节点避让并重试下载", "jobText.fix.avoidedNode");
      break;
    case A::SwitchDirectAndRetry:
      p.change = [](config::DownloadSettings& d) { d.proxy.mode = config::ProxyMode::Direct; };
      // The one plan that rebuilds clients: a client's proxy list comes from the configuration it
      // is built with, so saving the mode alone would not reach existing ones.
      p.save = p.retry = p.rebuild_clients = true;
      p.message = shown_text("已切换为直连并重建连接池", "jobText.fix.switchedDirect");
      break;
    case A::LowerDiskPressureAndRetry:
      p.change = [](config::DownloadSettings& d) {
        d.disk_write_mode = config::DiskWriteMode::Manual;
        d.max_disk_writers = 2;
        d.segment_mode = config::SegmentMode::Off;
      };
      p.save = p.retry = true;
      p.message = shown_text("已将并发磁盘写入降至 2 路并关闭大文件分段", "jobText.fix.loweredDisk");
      break;
    case A::LowerConcurrencyAndRetry:
      p.change = [](config::DownloadSettings& d) {
        d.concurrency_mode = config::ConcurrencyMode::Manual;
        // Caps rather than sets: 64 becomes 12, but a player's 8 stays 8. The segment limit below
        // works alike, 16 becoming 4 and 3 staying 3.
        d.max_concurrency = std::min<uint32_t>(d.max_concurrency, 12);
        d.segment_mode = config::SegmentMode::Auto;
        d.max_segments_per_file = std::min<uint8_t>(d.max_segments_per_file, 4);
      };
      p.save = p.retry = true;
      p.message = shown_text("已收敛全局并发与分段数，避开限流阈值", "jobText.fix.loweredConcurrency");
      break;
    case A::OpenDateTimeSettings:
      p.open_date_time = true;
      p.message = shown_text("已尝试打开 Windows 日期与时间设置", "jobText.fix.openedDateTime");
      break;
    case A::OpenStorageClean:
      p.message = shown_text("已定位到存储清理设置", "jobText.fix.openedStorage");
      p.open_settings_section = "worlds";
      p.focus_setting_id = "storage";
      break;
    case A::OpenProxySettings:
      p.message = shown_text("已定位到网络代理设置", "jobText.fix.openedProxy");
      p.open_settings_section = "download";
      p.focus_setting_id = "proxy";
      break;
    // Both actions only lead to the diagnostics setting; neither saves nor retries.
    case A::EnableMirrorFallbackRetry:
    case A::OpenDiagnostics:
      p.message = shown_text("已定位到网络连通性诊断", "jobText.fix.openedDiagnostics");
      p.open_settings_section = "download";
      p.focus_setting_id = "netdiag";
      break;
  }
  // With no default case, an action added without its own case would return the plan with an empty
  // message.
  return p;
}

}  // namespace launcher_core::net
