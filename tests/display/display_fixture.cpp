// Shared set-up of the display tests.
#include "tests/display/display_fixture.h"

#include <QPainter>

namespace display_test {

namespace {

// The application object every display test needs, made before the first test.
class QtEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        // QApplication keeps references to argc and argv for its whole life, so both are static
        // and outlive this function.
        static int argc = 1;
        static char name[] = "display_test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

  private:
    QApplication* app_ = nullptr;
};

// Runs during static initialisation, so the environment is registered before the tests start.
// GoogleTest takes ownership of the object, so nothing here deletes it.
[[maybe_unused]] testing::Environment* const qt_env =
    testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace

void reset_state(int w, int h) {
    analysis_reset(44100);
    graph_view_reset();
    graph_view.x_scale.store(1.0 / 128); // exact in binary: the expected positions are exact
    settings_reset();
    graph_resize(w, h);
}

double hz_at_height(int k) {
    // Half a row is added so the frequency falls in the middle of its row, where a small rounding
    // error in exp or log cannot move it to a neighbour.
    return std::exp(graph_view.view_log_bottom.load() + (k + 0.5) / graph_view.y_scale.load());
}

QImage draw_layer(const std::function<void(QPainter&)>& layer) {
    std::lock_guard lock(graph_mutex);
    graph_image.fill(Qt::black);
    {
        // The inner scope ends the painter before the image is copied, while graph_mutex is still
        // held.
        QPainter painter(&graph_image);
        painter.setRenderHint(QPainter::Antialiasing, false);
        layer(painter);
    }
    return graph_image.copy();
}

std::vector<int> rows_with(const QImage& image, int x, QRgb c) {
    std::vector<int> rows;
    // rgb() drops the alpha byte, so c is masked the same way before comparing.
    for (int y = 0; y < image.height(); ++y)
        if (rgb(image, x, y) == (c & 0xffffff)) rows.push_back(y);
    return rows;
}

} // namespace display_test
