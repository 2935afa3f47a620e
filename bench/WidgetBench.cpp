// Creating, laying out and grabbing 1,000 link labels and 1,000 three-colour gradient labels,
// against the same number of plain QLabels with the same texts and fonts (offscreen). Goal: each at
// most three times the plain labels.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

#include "runtime/Installation.h"
#include "runtime/Settings.h"
#include "widgets/GradientLabel.h"
#include "widgets/LinkLabel.h"
#include "widgets/UiThread.h"
#include "widgets/WidgetFactory.h"

using namespace vntrinc;
using C = WidgetFactory::ColorType;
using F = WidgetFactory::FontType;

namespace {

constexpr int COUNT = 1000;

// For i = 7 this gives "Device link number 7"; all three benchmarks use the same texts, so only
// the widget type differs.
QString textOf(int i) { return QString("Device link number %1").arg(i); }

template <class Make>
void run(benchmark::State& state, Make make) {
    // Each iteration builds a fresh window that parents every label, so its destruction at the end
    // of the iteration deletes them all. Creation, layout, painting and teardown are all timed.
    for (auto _ : state) {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        for (int i = 0; i < COUNT; ++i) layout->addWidget(make(&window, i));
        // At 24 pixels per label the window is 1000 × 24 = 24000 pixels tall.
        window.resize(400, COUNT * 24);
        // No event loop runs, so the layout is applied now rather than on a later event, before
        // the grab paints.
        layout->activate();
        QPixmap picture = window.grab();
        // This keeps the compiler from discarding the painted pixmap and with it the work that
        // produced it.
        benchmark::DoNotOptimize(picture);
    }
    // Counting 1000 labels per iteration makes the reported rate labels per second.
    state.SetItemsProcessed(state.iterations() * COUNT);
}

void PlainLabels(benchmark::State& state) {
    run(state, [](QWidget* parent, int i) {
        auto* label = new QLabel(textOf(i), parent);
        label->setFont(F::DEFAULT.getFont());
        return label;
    });
}

void LinkLabels(benchmark::State& state) {
    run(state, [](QWidget* parent, int i) -> QWidget* { return WidgetFactory::getLinkLabel(parent, 0, textOf(i)); });
}

void GradientLabels(benchmark::State& state) {
    // The colours are looked up once, outside the timed loop, and captured by reference.
    const std::vector<QColor> colors{C::GRADIENT_TOP.getColor(), C::GRADIENT_MIDDLE.getColor(),
                                     C::GRADIENT_BOTTOM.getColor()};
    run(state, [&](QWidget* parent, int i) -> QWidget* {
        return WidgetFactory::getCLabel(parent, 0, textOf(i), nullptr, colors, {40, 100}, true);
    });
}

}  // namespace

BENCHMARK(PlainLabels)->Unit(benchmark::kMillisecond);
BENCHMARK(LinkLabels)->Unit(benchmark::kMillisecond);
BENCHMARK(GradientLabels)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Must be set before the application object is built, since Qt reads the platform plugin name
    // at that point.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Settings::set("vntrinc.logger", "none");
    Installation::setFolder(VNTR_INSTALL_TREE_DEFAULT);
    // app must outlive every benchmark run, so it stays alive until main returns.
    auto app = Ui::createApplication(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
