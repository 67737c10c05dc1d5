// Compiles only if the build includes answer and std::printf beforehand.
int main()
{
    std::printf("%d\n", answer);
}
